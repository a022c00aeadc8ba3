// A fake platform whose keys wait only from the nth look at the keyboard on,
// so that a run pauses after the input MFN of its choice.

#pragma once

#include "platform/fake_platform.h"

namespace trasbas::support {

class KeysFromPoll : public FakePlatform {
 public:
  int firstPoll = 1;
  bool keyPressed() override { return ++polls_ >= firstPoll && FakePlatform::keyPressed(); }

 private:
  int polls_ = 0;
};

}  // namespace trasbas::support
