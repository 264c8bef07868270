"""Training, quantisation and packing of the nineteen networks."""
