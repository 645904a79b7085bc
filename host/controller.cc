/*
 * Defines the default controller and the global pointer that initially refers to it.
 */
#include <telvar/host/controller.h>

namespace telvar {
namespace {
Controller g_default_controller;
}  // namespace

Controller* pController = &g_default_controller;

}  // namespace telvar
