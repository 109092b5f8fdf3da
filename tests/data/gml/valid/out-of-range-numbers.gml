graph [
  directed 1
  node [ id 0 x 1e-400 y 0 mass 1e-400 ]
  node [ id 1 x 10 y 10 mass -1e-400 ]
  node [ id 2 x 0 y 10 ]
  node [ id 3 x 10 y 0 ]
  edge [ source 0 target 1 weight 1e-400 ]
  edge [ source 2 target 3 weight "1e400" ]
]
