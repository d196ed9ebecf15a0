// Sign-in tests follow.
