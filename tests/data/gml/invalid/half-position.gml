graph [
  node [ id 1 x 0 ]
]
