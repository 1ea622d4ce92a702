// Precompiled header for targets that use Qt: the Qt modules the target links (the others
// are not on its include path), and the standard headers most sources use.
#pragma once
#ifdef __cplusplus
#include <QtCore>
#if __has_include(<QtGui>)
#include <QtGui>
#endif
#if __has_include(<QtWidgets>)
#include <QtWidgets>
#endif
#if __has_include(<QtNetwork>)
#include <QtNetwork>
#endif
#include <memory>
#include <string>
#include <vector>
#endif
