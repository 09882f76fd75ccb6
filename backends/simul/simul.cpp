// PLACEHOLDER: the model host's files replace this one.
