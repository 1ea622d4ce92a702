// Precompiled header shared by the test binaries: the test framework, JSON and the Qt modules
// most tests use. One copy is built and every test reuses it, so each test source no longer
// parses these headers itself.
#pragma once
#ifdef __cplusplus
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtCore>
#include <QtGui>
#include <QtNetwork>
#include <QtTest>
#include <QtWidgets>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#endif
