// Railroad diagrams: being written.
