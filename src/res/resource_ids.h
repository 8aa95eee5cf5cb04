// Ids of the program's resources: dialog template 102, its controls, the
// string table's entries and the icon group. Read by the resource compiler
// (zq_register.rc) and by C++, so plain #defines only.
#ifndef ZQ_RES_RESOURCE_IDS_H
#define ZQ_RES_RESOURCE_IDS_H

#define IDD_REGISTRATION 102

// Controls of template 102 (IDOK and IDCANCEL are the two buttons).
#define IDC_NAME_EDIT 1000
#define IDC_NAME_LABEL 1001
#define IDC_STATUS 1003
#define IDC_FINISHED_TEXT 1004
#define IDC_NOTHING_TEXT 1008
#define IDC_COMMENT_LABEL 1020
#define IDC_COMMENT_EDIT 1021
#define IDC_FIXED_TEXT (-1)

// String table entries.
#define IDS_CAPTION 1100
#define IDS_SENDING 1105
#define IDS_INSTRUCTIONS 1120
#define IDS_CHECKING 1121
#define IDS_FAILED 1122
#define IDS_PREPARING 1123
#define IDS_DONE 1124
#define IDS_FINISH_BUTTON 1131

// The icon group that serves as the program's icon. The script names it
// SETUP_ICON; the compiler stores the name as this upper-case string.
#ifndef RC_INVOKED
#define SETUP_ICON_NAME "SETUP_ICON"
#endif

#endif
