// The engine, compiled together with a reader of its objects' classes.
#include "quickjs.c"

#include "quickjs_object_kind.h"

int quobel_js_object_kind(JSValueConst value) {
  if (JS_VALUE_GET_TAG(value) != JS_TAG_OBJECT) return 0;
  switch (JS_VALUE_GET_OBJ(value)->class_id) {
    case JS_CLASS_OBJECT:
      return 1;
    case JS_CLASS_ARRAY:
      return 2;
    default:
      return 0;
  }
}
