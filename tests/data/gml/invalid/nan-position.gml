graph [
  node [ id 1 graphics [ x NAN y 0 ] ]
]
