graph [
  name "k33"
  directed 0
  node [ id 0 label "A1" part 0 name "a1" graphics [ x 0.0 y 120.0 ] ]
  node [ id 1 label "A2" part 0 name "a2" graphics [ x 100.0 y 120.0 ] ]
  node [ id 2 label "A3" part 0 name "a3" graphics [ x 200.0 y 120.0 ] ]
  node [ id 3 label "B1" part 1 name "b1" graphics [ x 30.0 y 0.0 ] ]
  node [ id 4 label "B2" part 1 name "b2" graphics [ x 110.0 y 0.0 ] ]
  node [ id 5 label "B3" part 1 name "b3" graphics [ x 190.0 y 0.0 ] ]
  edge [ source 0 target 3 id "e11" weight 1.0 ]
  edge [ source 0 target 4 id "e12" weight 1.25 ]
  edge [ source 0 target 5 id "e13" weight 1.5 ]
  edge [ source 1 target 3 id "e21" weight 1.25 ]
  edge [ source 1 target 4 id "e22" weight 1.5 ]
  edge [ source 1 target 5 id "e23" weight 1.75 ]
  edge [ source 2 target 3 id "e31" weight 1.5 ]
  edge [ source 2 target 4 id "e32" weight 1.75 ]
  edge [ source 2 target 5 id "e33" weight 2.0 ]
]
