# End-to-end tests of the crossweave program.
