// Precompiled header for targets that use Qt widgets and core types.
#pragma once
#ifdef __cplusplus
#include <QtCore>
#include <QtGui>
#include <QtWidgets>
#include <QtNetwork>
#include <memory>
#include <string>
#include <vector>
#endif
