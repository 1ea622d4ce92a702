#pragma once

#include <string>

namespace com::quandrel::veltor::manager {

// Told of every package file a view asks for, on whichever thread asks; the launch
// timeline of the server client records these as start-up milestones.
class ContentLoadObserver {
 public:
  virtual ~ContentLoadObserver() = default;
  virtual void OnContentLoad(const std::string& url) = 0;
};

}  // namespace com::quandrel::veltor::manager
