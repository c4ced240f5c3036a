; LASTCALL.CTL - configuration of the last-callers door (sample node)
; Run the door with this folder as the current directory; it keeps LASTCALL.DAT and
; COMMENTS.DAT here for every node. Each node's DOOR.SYS is in that node's folder, given
; on the command line: lastcallers --com1=... -- /N1 /Pnode1
; The kit's own keywords, as every door on the kit reads them:
SYSOPFIRST Jim
SYSOPLAST Sysop
BBSNAME The Sample Node
BBSTYPE DOORSYS
STATUS ON
MAXTIME 999
