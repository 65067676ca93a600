/* The vorx-specific output form: declared, not written (toVORX refuses it). */
