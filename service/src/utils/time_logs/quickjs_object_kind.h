// Which kind of object a QuickJS value is, as the engine itself knows it: built with the engine
// (cmake/dependencies.cmake), since its public interface does not say.
#pragma once

#include <quickjs.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 for an ordinary object (created by a literal, Object.create or a class), 2 for an array,
// 0 for every other object (a proxy, a boxed number, string or boolean, a date, a function...)
// and for a value that is no object.
int quobel_js_object_kind(JSValueConst value);

#ifdef __cplusplus
}
#endif
