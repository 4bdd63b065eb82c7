#!/usr/bin/env node
// The stand-in program, taking 700 ms before its terminal is in raw mode, as
// a program does that loads before it reads: keys typed meanwhile must wait.
'use strict';
setTimeout(() => require('./stand_in_program'), 700);
