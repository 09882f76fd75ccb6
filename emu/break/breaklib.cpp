// Run control and breakpoints.
