#pragma once

// The calls to the load information daemon. Until their family is part of the
// library there is no daemon to reach: every call answers "LIM is down".

// Sends the request of the code and receives the reply; 0, or -1 with vyerrno.
int callLim_(int requestCode, void* request, void* reply, int options);
