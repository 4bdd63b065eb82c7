...............................................................................
                       Morlaknet! Dedicated To The Art Scene
...............................................................................

GENERAL INFORMATION

Alias              : 
Real Name          : 
Age                : 
Voice Phone Number : 
City               : 
State              : 
Country            : 
City/State Abbr.   : 
My Current Affils  : 
Email Address      : 
Method of Contact  : 

BBS INFORMATION
 
BBS Name           : 
Baud Rate(s)       : 
Board Number(s)    : 
Type Of Mailer     : 
up 24 hours        : 
Megs Online        : 
Number Of Users    : 
Length Bbs Up      : 
Main Focus Of BBS  : 
BBS Affiliations 1 : 
BBS Affiliations 2 : 
Other Nets         :  
Bbs Rating         : 

ESSAY QUESTION






