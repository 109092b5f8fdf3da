graph [
  node [ id 1 x 0 y 0 ]
  edge [ source 1 target 2 ]
]
