// A unit test may compare messages: it is no product code. Never compiled.
bool Fine(const dral::errors::Error& error) { return error.message() == "x"; }
