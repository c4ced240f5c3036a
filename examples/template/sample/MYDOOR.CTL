; MYDOOR.CTL - the door's configuration, in the door folder (the current directory)
; The kit's own keywords, as every door on the kit reads them:
SYSOPFIRST Jim
SYSOPLAST Sysop
BBSNAME The Sample Node
BBSTYPE DOORSYS
STATUS ON
MAXTIME 999
; The door's own:
GREETING Welcome to My Door
