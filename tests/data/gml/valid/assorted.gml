# A drawing with what GML files hold besides positions.
Creator "hand"
graph [
  comment "quotes &quot;inside&quot;, &amp; an &#233;"
  directed 1
  node [ id 10 label "left" graphics [ x -1.5 y 2e1 type "oval" fill "#ff0000" ] weight 3 ]
  node [
    id 20
    label "right"
    graphics [ x 4 y 0.25 ]
    tags "a"
    tags "b"
    nested [ deeper [ value 1 ] ]
    weight 2.5
  ]
  edge [ source 10 target 20 id 7 graphics [ width 2 Line [ point [ x -1.5 y 20 ] point [ x 4 y 0.25 ] ] ] ]
  edge [ target 10 source 20 label "back" ]
]
