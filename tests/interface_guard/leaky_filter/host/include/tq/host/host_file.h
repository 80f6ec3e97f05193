// Stands for a header of the host library.
