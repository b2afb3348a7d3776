#pragma once
// Seams through which the end-to-end tests steer a real run of the
// executable. Each is off unless its environment variable is set, which only
// the tests do:
//   VH_TEST_QUIT_AFTER_FRAMES=n  queues one quit event on the game window after
//                                the n-th presented frame, as a close request
//                                would;
//   VH_TEST_THROW_IN_UPDATE=n    makes the application's update callback throw
//                                std::runtime_error with a text of n 'x's;
//   VH_TEST_KEYS=1               makes a notification "vh.key.down" or
//                                "vh.key.up" whose payload is a virtual-key
//                                code hold or release that key from the next
//                                input update on, as the keyboard would (a
//                                scripted run presses keys through it).

struct VYR_Window;

namespace vh::app::test_seams {

// After each presented frame.
void AfterFramePresented(VYR_Window* window);
// At the start of the application's update callback; may throw.
void BeforeUpdate();
// Before each frame's input update.
void BeforeInputUpdate();

}  // namespace vh::app::test_seams
