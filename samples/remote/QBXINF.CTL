; QBXINF.CTL - configuration of the statistics door (sample remote node: the caller on COM1, wired with --com1=)
; A ';' as a line's first or second character makes it a comment. Keywords are not case sensitive.
SYSOPFIRST Jim
SYSOPLAST Sysop
BBSNAME The Sample Node
BBSTYPE DOORSYS
STATUS ON
STATFORE 0
STATBACK 7
MAXTIME 999
; INACTIVITY n would end a kit door after n seconds without a key; the statistics door has no inactivity timeout.
INACTIVITY 0
