// The registry of the menu table (front/MenuData.h): which state and page
// object serves each row.
#pragma once

// Makes the states 1 to 5 and the pages 1 to 29, in index order (the ones
// there are are released first).
void MenuDataInit();
