#include "client/app/CVU_ZezavazApp.h"

// The client's one application object; the window layer's main runs it.
CVU_ZezavazApp theApp;
