graph [
  node [ id 0 label "a" y 3.5 ]
  node [ id 1 label "b" x 2 graphics 2 ]
  edge [ source 0 target 1 ]
]
