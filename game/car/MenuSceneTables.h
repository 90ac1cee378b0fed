#pragma once

// The menu scene's two constant tables: the nodes that answer touches and
// the camera rows (views, idle animations and the animated transitions
// between views) that the menu table names by row index.

#include "game/base/TouchScreen.h"
#include "game/camera/CameraInfo.h"

struct sSelectableObject;

// The touch callback of a selectable node.
using OnTouchEventCallback = void (*)(eTouchEvents, sSelectableObject*);

struct sOnTouchEventCallbackList
{
    // Only logs the touch; it changes nothing.
    static void OnClickLog(eTouchEvents event, sSelectableObject* object);
};

struct sSelectableObject
{
    const char* nodeName;
    // Present: the touch test includes the node's children.
    const char* pickWithChildren;
    OnTouchEventCallback callback;
};

constexpr int SELECTABLE_OBJECT_COUNT = 5;
extern sSelectableObject aSelectableObjData[SELECTABLE_OBJECT_COUNT];
