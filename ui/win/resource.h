// Resource ids of the Windows build.
#pragma once

#define IDR_MAINFRAME 128  // the application icon
#define IDS_ABOUTBOX 101   // "&About VEK_RT_Com_M2100..."
#define IDM_ABOUTBOX 0x0010
#define IDM_OPENLOGFOLDER 0x0020
#define IDM_TRAFFIC 0x0030
