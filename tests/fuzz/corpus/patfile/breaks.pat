/ breaks and repeats
CLASS 5 "Two Words"
pattern 1,first
0 0
1 1
word 3
5 5
6 6
PAT 1 again
7 7
PAT 2
STY 40000
