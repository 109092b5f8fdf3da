graph [
  node [ id 1 x 0 y 0 ]
  node [ id 1 x 1 y 1 ]
]
