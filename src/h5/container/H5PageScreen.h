#pragma once

#include <string>

// A screen that shows an H5 page at an address its opener gives before the view loads
// (`setPathStr:`): the web container and the video page (both through H5PageHost). Openers in
// other folders need only this.
class H5PageScreen {
  public:
    virtual ~H5PageScreen() = default;
    virtual void setPathStr(std::string pathStr) = 0;
    virtual const std::string& pathStr() const = 0;
};
