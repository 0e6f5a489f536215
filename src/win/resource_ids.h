#ifndef VORLUND_WIN_RESOURCE_IDS_H_
#define VORLUND_WIN_RESOURCE_IDS_H_

// Numbers shared by vorlund.rc and the code that loads its resources. Plain
// #defines: the resource compiler reads this file too.

#define IDI_VORLUND 1

// The re-link question box. Its buttons' ids are the replies they give.
#define IDD_RELINK 100
#define IDC_RELINK_ICON 101
#define IDC_RELINK_TEXT 102
#define IDC_RELINK_YES 6
#define IDC_RELINK_NO 7
#define IDC_RELINK_CANCEL 2
#define IDC_RELINK_NO_TO_ALL 9
#define IDC_RELINK_YES_TO_ALL 10

// The directory chooser.
#define IDD_CHOOSER 200
#define IDC_CHOOSER_DRIVES 201
#define IDC_CHOOSER_PATH 202
#define IDC_CHOOSER_DIRS 203

#endif  // VORLUND_WIN_RESOURCE_IDS_H_
