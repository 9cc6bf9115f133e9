// Builds the precompiled GoogleTest and GoogleMock headers that every test reuses.
