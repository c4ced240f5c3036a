; MEETING.CTL - configuration of the meeting hall (sample door folder)
; Run the door with this folder as the current directory (--cd=); it keeps MEETING.DB here,
; and every node of the door meets here. Each node's DOOR.SYS is in that node's folder:
;   meeting --com1=... -- /N1 /Pnode1
SYSOPFIRST Jim
SYSOPLAST Sysop
BBSNAME The Sample Node
BBSTYPE DOORSYS
STATUS ON
MAXTIME 999
