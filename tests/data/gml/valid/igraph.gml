Creator "igraph version 0.10.2 Thu Dec 24 11:17:33 2026"
Version 1
graph
[
  directed 1
  node
  [
    id 0
    x 0
    y 0
    name "p"
  ]
  node
  [
    id 1
    x 1.5
    y 1
    name "q"
  ]
  node
  [
    id 2
    x 2
    y 2
    name "r"
  ]
  edge
  [
    source 0
    target 1
    w 1
  ]
  edge
  [
    source 1
    target 2
    w 2
  ]
]
