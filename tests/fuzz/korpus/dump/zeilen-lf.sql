INSERT INTO "TAGEBUCH" VALUES(7,'2022-07-23',5,'nur LF');
INSERT INTO "KONTAKTE" VALUES(1,'Adler','',3,NULL,'',0,0,'','','','','','','');
