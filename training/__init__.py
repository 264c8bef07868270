"""The recipe for data/. Nothing here is linked into the library."""
