; BULLETIN.CTL - configuration of the bulletin reader (sample node)
; The kit's own keywords, as every door on the kit reads them:
SYSOPFIRST Jim
SYSOPLAST Sysop
BBSNAME The Sample Node
BBSTYPE DOORSYS
STATUS ON
MAXTIME 999
; The door's own: one line per bulletin, the file and then its title. A file named
; without an extension is shown in the kind that suits the caller's terminal: NEWS.ANS
; for ANSI colour, NEWS.ASC for graphics characters, the plain NEWS otherwise.
BULLETIN NEWS      Node news
BULLETIN RULES.TXT House rules
