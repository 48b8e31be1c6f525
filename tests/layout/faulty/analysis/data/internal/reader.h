// A header of its own stage.
