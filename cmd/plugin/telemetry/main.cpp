// Entry of the telemetry plugin executable; replaced by the entry module.
int main() { return 0; }
