/* Resource numbers of setup.exe: setup.rc, the code and the tests all take
   them from here.  Plain #defines only, because windres reads this file too. */
#ifndef VELTO_RESOURCE_IDS_H
#define VELTO_RESOURCE_IDS_H

/* The manifest is resource 1 of type 24, the number the loader looks for. */
#define IDR_MANIFEST 1

/* Icons.  104 must stay the lowest group: the shell shows the first one. */
#define IDI_SETUP_CLASS 104 /* the setup dialog's window class */
#define IDI_SETUP 159       /* the setup dialog's large and small icons */

/* The setup dialog and its controls (IDOK and IDCANCEL are the system's). */
#define IDD_SETUP 149
#define IDC_INSTALL_FOLDER 1135    /* edit box: the install folder */
#define IDC_MODIFY 1136            /* opens the folder browser */
#define IDC_STARTUP 1137           /* check box: start with Windows */
#define IDC_DESKTOP 1139           /* check box: desktop shortcut */
#define IDC_NO_FW_CONFIRM 1141     /* check box: do not ask about the firewall */
#define IDC_EXTRACT_ONLY_CHECK 1142
#define IDC_EXTRACT_ONLY 1155
#define IDC_ELEVATE 1156           /* the elevation button */
#define IDC_PROGRESS 1170
#define IDC_STATUS 1171            /* status text while and after installing */
#define IDC_DETAILS 1173           /* group box */
#define IDC_FOLDER_GROUP (-1)      /* group box around the folder; never addressed */

/* Strings.  Read as: A = system ANSI code page, U = UTF-8, W = UTF-16. */
#define IDS_CONFIRM_CLOSE 13       /* A: may the running product be closed? */
#define IDS_CANNOT_CLOSE 14        /* A: the running product did not close */
#define IDS_CANNOT_CREATE_DIR 15   /* U: extraction failure kind 1 */
#define IDS_CANNOT_CREATE_FILE 16  /* U: kind 2, followed by the path */
#define IDS_BROKEN 17              /* U: kind 3 */
#define IDS_ELEVATE_FOLDER 22      /* A: the folder needs administrator rights */
#define IDS_ELEVATE_FIREWALL 23    /* A: the firewall needs administrator rights */
#define IDS_FIREWALL_DECLINED 24   /* A: going on without the firewall exception */
#define IDS_START 28               /* A: button 1 in mode 0 */
#define IDS_CANCEL 29              /* A: button 1 while installing */
#define IDS_INSTALLING 31          /* U: status text */
#define IDS_CANCELED 32            /* U: kind 4 */
#define IDS_COMPLETE 33            /* U: status text after the install */
#define IDS_FINISHED 34            /* A: button 1 after the install */
#define IDS_RETRY 35               /* A: button 1 after a failure */
#define IDS_ELEVATE_TIP 36         /* W: tooltip of IDC_ELEVATE */
#define IDS_URL_UPDATE 37          /* U: home page */
#define IDS_URL_HELP 38            /* U: help page */
#define IDS_URL_FORUM 39           /* U: user forum */
#define IDS_WAITING 40             /* U: status text while another install runs */

#endif
