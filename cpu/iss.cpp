// PLACEHOLDER: the instruction-set simulator's files replace this one.
