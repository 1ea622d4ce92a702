#include "webview/popup_catcher.h"
