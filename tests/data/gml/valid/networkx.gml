graph [
  multigraph 1
  name "demo"
  node [
    id 0
    label "a"
    x 0.0
    y 1.5
    tags 1
    tags 2
  ]
  node [
    id 1
    label "b"
    x 2
    y 3
    graphics [
      x 1.0
      y 2.0
      w 3
    ]
  ]
  edge [
    source 0
    target 1
    key 0
    weight 1.5
  ]
  edge [
    source 0
    target 1
    key 1
    weight 2
  ]
]
