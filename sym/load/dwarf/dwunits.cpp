// Units and abbreviation tables of .debug_info and .debug_types.
