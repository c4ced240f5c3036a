; QBXINF.CTL - configuration of the statistics door (sample local node)
; Lines starting with ';' are comments. Keywords are not case sensitive.
SYSOPFIRST Jim
SYSOPLAST Sysop
BBSNAME The Sample Node
BBSTYPE DOORSYS
STATUS ON
STATFORE 0
STATBACK 7
MAXTIME 999
