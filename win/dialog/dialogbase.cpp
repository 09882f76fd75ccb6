// Native dialog classes.
